#include "platform/tls/TlsClientSession.h"
#include "platform/tls/TlsServerSession.h"

#include <gtest/gtest.h>
