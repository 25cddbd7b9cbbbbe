// Every test of this binary reads the interface in Chinese.
#include "support/ChineseInterface.h"
