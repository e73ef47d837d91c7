/*
 * Generates the program's entry point, which runs a TolvanApplication.
 */
#include "app/TolvanApplication.h"

START_JUCE_APPLICATION (TolvanApplication)
