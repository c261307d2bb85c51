#include "tests/win32/module_fixture.h"
