#pragma once
// The service's diagnostic log: the log file of platform/log, which the
// desktop program writes through as well.

#include "platform/log/DiagnosticLogFile.h"
