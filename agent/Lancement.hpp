#pragma once
// The application's entry: builds the one delegate and runs the main loop.

namespace sentrelle::agent {

// Never returns while the main loop runs; 0 if it ever ends.
int lancerApplication(int argc, char** argv);

}  // namespace sentrelle::agent
