#pragma once
// Downloads: the names a server suggests made safe, the "(n)" names that never replace a file, and which
// names are images to judge.
#include <functional>
#include <memory>
#include <optional>
#include <string>


namespace sentrelle::navigateur {

class MoteurNavigateur;

// The longest file name the file systems take, in bytes.
inline constexpr size_t longueurMaxNomFichier = 255;

// A text as part of a file name: invalid UTF-8 repaired, and every control character and invisible format
// character (zero-width characters, bidirectional marks, embeddings, overrides and isolates) replaced by
// `remplacement`, so a name shows the way it is. Shared by the downloads and the exported PDF files.
std::string nomFichierVisible(const std::string& texte, const std::string& remplacement);
// The name cut to at most `octets` bytes, on a character boundary, its extension kept when it is short.
std::string couperNomFichier(const std::string& nom, size_t octets);

// A suggested name as a file name: its last component only, control and invisible format characters
// removed, "", "." and ".." replaced by "telechargement", short enough that the file being received (the
// web engine's suffix added) and every "(n)" name made from it fit the file system (the extension kept,
// UTF-8 never cut inside a character).
std::string nomTelechargement(const std::string& suggere);
// The name's extension: the part after the last "." (empty when none, or when the name starts with it only).
std::string extensionNom(const std::string& nom);
// The n-th candidate: "photo (2).png", "notes (3)"; n <= 1 gives the name itself. The name before its
// extension is shortened when needed so the candidate fits 255 bytes.
std::string nomNumerote(const std::string& nom, int n);

inline constexpr size_t tailleMaxImageTelechargee = 41943040;

// The page's PDF written to a new file at `chemin`, or at its next free "(n)" name when a file is already
// there: the name is reserved (created exclusively) at once, so another export or any file made meanwhile is
// never replaced, and the PDF printed in a private temporary folder is then written through that file.
// A failure leaves nothing behind and shows nothing. `fini` (optional) gets the file written, or nothing.
// The exports of one engine run one after the other.
void enregistrerPDF(const std::shared_ptr<MoteurNavigateur>& moteur, const std::string& chemin,
                    const std::string& dossierTemporaire, std::function<void(std::optional<std::string>)> fini = {});

}  // namespace sentrelle::navigateur
