#pragma once
// Small wrappers over the operating system used across the daemon: the command runner, the console
// user, input idle time, the display-sleep assertion and the machine facts of the device report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plateforme/systeme/Processus.hpp"

namespace sentrelle {

// executer(program path, arguments) -> (exit status, standard output and error as text); status -1 with
// the reason when the program cannot be started. Never through a shell.
using plateforme::ResultatCommande;
using plateforme::executer;

// The console user (name, uid); nothing when there is none, the name is empty or "loginwindow", or the
// uid is 0.
using UtilisateurConsole = std::pair<std::string, uint32_t>;
std::optional<UtilisateurConsole> utilisateurConsole();

// Seconds since the last keyboard or mouse input; 0 when it cannot be read.
double secondesInactivite();

// True when some process holds an assertion that keeps the display awake (a playing video...).
bool affichageMaintenu();

// Total and free capacity of the start-up volume, in gigabytes (10^9 bytes); 0 when unknown.
struct EspaceDisque {
    double total = 0;
    double libre = 0;
};
EspaceDisque espaceDisque();

// "macOS 14.5.0".
std::string versionMacOS();

// A text sysctl value ("hw.model", "machdep.cpu.brand_string"); the empty text when unreadable.
std::string valeurSysctl(std::string_view nom);

// Active + wired + compressed memory in gibibytes (2^30 bytes); 0 when unknown.
double memoireUtilisee();

// Physical memory in bytes.
uint64_t memoirePhysique();

// The computer name; else the host's localized name; else "Mac".
std::string nomMachine();

}  // namespace sentrelle
