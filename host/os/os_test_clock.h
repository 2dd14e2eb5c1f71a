// Whether the test clock (OSHost_SetTestClock) is on: the tests' check that each leaves it as found.
#pragma once

bool OSHost_TestClockOn();
