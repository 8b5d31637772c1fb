#pragma once
// Files that must be our own: created exclusively without following links, read in blocks, removed
// as a whole tree without following links.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sentrelle::plateforme {

// Creates a new folder with exactly this mode (not its parents); fails when anything is already at the
// path, a link included. Throws ErreurSysteme (Fichiers.hpp).
void creerDossierExclusif(const std::string& chemin, uint32_t mode);

// Creates a new regular file for writing (the descriptor is the caller's, close it with fermer()).
// Fails when anything is already at the path, a link included. Throws ErreurSysteme.
int creerFichierExclusif(const std::string& chemin, uint32_t mode);

// Removes a file, or a folder with everything in it; links are removed, never followed. Silent: false
// when something could not be removed or nothing was there.
bool supprimerArborescence(const std::string& chemin);

// Reads a regular file in blocks of `taille` bytes, handing each block to `bloc`. False when the file
// cannot be opened for reading (a link is not followed); a read error throws ErreurSysteme.
bool lireParBlocs(const std::string& chemin, size_t taille, const std::function<void(std::string_view)>& bloc);

// The last `n` bytes of a regular file (the whole file when shorter), or nothing when it cannot be read.
std::optional<std::string> lireFin(const std::string& chemin, size_t n);
// The first `n` bytes of a regular file (the whole file when shorter), or nothing when it cannot be read.
std::optional<std::string> lireDebut(const std::string& chemin, size_t n);

// Appends the whole of a regular file (a link is not followed) to an open descriptor, then flushes it to
// the disk. Throws ErreurSysteme.
void copierVersDescripteur(const std::string& source, int fd);

// Removes the file at `chemin` only when it is still the file open as `fd` (nothing else put in its place).
void supprimerSiMemeFichier(const std::string& chemin, int fd);

// What went wrong with a file operation, in French, for a person: "le disque est plein", "l'accès est
// refusé"... (never a path nor the system's English text).
std::string descriptionErreurFichier(int code);

}  // namespace sentrelle::plateforme
