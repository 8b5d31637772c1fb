#pragma once
// The application's entry: builds the one delegate and runs the main loop.

#include <memory>

#include "agent/Delegue.hpp"

namespace sentrelle::agent {

// The components of the application as it runs: each part that exists, a stand-in for the others.
Composants composantsApplication(std::shared_ptr<plateforme::Application> application,
                                 std::shared_ptr<plateforme::FileSerie> file);

// Builds the one delegate with the application's settings and components and queues its launch on the
// main queue; the caller then runs the main loop.
Delegue& preparerApplication();

// Never returns while the main loop runs; 0 if it ever ends.
int lancerApplication(int argc, char** argv);

}  // namespace sentrelle::agent
