#pragma once

// Prepares what the program keeps in the temporary folder and gives the
// language its first-run default. Every failure inside is ignored.
void initAppEnvironment();

// The message a second instance shows before it ends; returns -1.
int refuseSecondInstance();
