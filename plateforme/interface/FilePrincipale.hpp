#pragma once
// The application's main queue: the main thread's event loop (GLib's default main context, the loop the
// web view's toolkit needs too). Blocks posted from any thread run on the main thread, in order.
#include <memory>

#include "plateforme/base/FileSerie.hpp"

namespace sentrelle::plateforme {

// The one main queue of the process. Its blocks run while the main loop runs (executerBouclePrincipale),
// on the thread that runs it. sync() from another thread waits until the loop runs the block.
std::shared_ptr<FileSerie> filePrincipale();

// Runs the main loop on the calling thread (the main thread) until arreterBouclePrincipale.
void executerBouclePrincipale();
// Makes executerBouclePrincipale return; safe from any thread.
void arreterBouclePrincipale();

}  // namespace sentrelle::plateforme
