#pragma once

// Prepares what the program keeps in the temporary folder and gives the
// language its first-run default. Every failure inside is ignored.
void initAppEnvironment();

// The whole process: start-up, splash, main window, event loop, teardown.
int runApplication(int argc, char **argv);
