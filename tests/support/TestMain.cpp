// The main of every test program: like the programs, it makes the diagnostic
// log file the sink of LogDiagnostic before anything runs, so a test that
// switches the log on reads what the code under test wrote.

#include <gtest/gtest.h>

#include "service/LogDiagnostic.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corvane::InstallDiagnosticLogFile();
    return RUN_ALL_TESTS();
}
