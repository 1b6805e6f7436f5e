#include "tests/au/AuPlugHarness.h"
