#include "bridge/McpBridge.h"

int main() { return corvane::RunMcpBridge(); }
