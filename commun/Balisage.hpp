#pragma once
// Text written into markup (the browser's internal pages, the daemon's property lists).
#include <string>
#include <string_view>

namespace sentrelle {

// "&", "<", ">", double quote and apostrophe as entities ("&#39;" for the apostrophe, which HTML and XML
// both read), so the text can stand in an element or a quoted attribute of either.
std::string echapperBalisage(std::string_view texte);

}  // namespace sentrelle
