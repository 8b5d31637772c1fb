#pragma once
// The keyword matcher shared by the window-title filter and the browser: forbidden words as whole words,
// after a normalisation that ignores case and punctuation. Pure; safe from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace sentrelle::ada {

// Every letter, mark and number kept; every other character replaced by one blank. Invalid UTF-8 is replaced
// (and so becomes a blank).
std::string normaliserTexte(std::string_view texte);

// Each entry lower-cased (root locale), normalised, its words joined by single blanks; empty results and
// duplicates dropped.
std::vector<std::string> normaliserListe(const std::vector<std::string>& textes);

// The built-in lists, normalised once.
const std::vector<std::string>& listeForte();
const std::vector<std::string>& listeFaible();

// True when the text holds one word of the strong list or of the policy's own keywords, or two different
// words of the weak list. Words and phrases match whole: a word inside a longer one never does. Texts are
// compared in their composed form, so an accent typed as a separate mark matches too.
bool contientMotsInterdits(std::string_view texte, const std::vector<std::string>& motsPropres);

}  // namespace sentrelle::ada
