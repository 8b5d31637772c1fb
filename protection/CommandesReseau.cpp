// Network conformity for the status sheet.
namespace sentrelle {

bool reseauConforme() { return false; }

}  // namespace sentrelle
