#include "protection/Commandes.hpp"

int main(int argc, char** argv) { sentrelle::mainService(argc, argv); }
