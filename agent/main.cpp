#include "agent/Lancement.hpp"

int main(int argc, char** argv) { return sentrelle::agent::lancerApplication(argc, argv); }
