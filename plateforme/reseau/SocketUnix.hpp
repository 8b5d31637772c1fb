#pragma once
// Unix-domain stream sockets: the daemon's listening socket, accepted connections and who is behind them.
#include <cstdint>
#include <optional>
#include <string>

namespace sentrelle::plateforme {

// Removes whatever file is at the path, binds a new stream socket there, gives the socket file the mode,
// listens with the backlog and makes the socket non-blocking. Throws ErreurSysteme (Fichiers.hpp) whose
// code() is the system error number of the failing step; nothing is left open on failure.
int ecouterUnix(const std::string& chemin, uint32_t mode, int attente = 16);

// Accepts one connection: a non-blocking descriptor closed on exec, or -1 (errno kept) when there was none
// or the accept failed.
int accepterUnix(int ecoute);

// Who is at the other end of a connection, as the kernel recorded it when the peer connected.
struct IdentitePair {
    uint32_t uid = 0;  // effective user id
    int32_t pid = 0;   // 0 when unknown
};
// Nothing when the credentials cannot be read.
std::optional<IdentitePair> identitePair(int fd);

// Real path of a process's executable, or empty when it cannot be read (or the file has been deleted
// or replaced since the process started it).
std::string cheminExecutable(int32_t pid);

// The path with every symbolic link and "." or ".." resolved, or empty when it does not exist.
std::string cheminReel(const std::string& chemin);

// True when the error number only says "try again later" (the call would block or was interrupted).
bool erreurSocketPassagere(int code);
// True when accept failed for lack of descriptors (the process's or the system's).
bool plusDeDescripteurs(int code);

// Bounds how long one write on the socket may block; past it the write fails (EAGAIN).
bool definirDelaiEnvoi(int fd, double secondes);
// Ends both directions of a connection (a blocked read on another thread returns at once); the descriptor
// stays open for its owner to close.
void couperSocket(int fd);

// Client side (tests and tools): a blocking connection to the socket at the path, or -1 (errno kept).
int connecterUnix(const std::string& chemin);

}  // namespace sentrelle::plateforme
