// The update test's broken new version: it starts, gives no sign that it is up, and ends after
// a moment with an error, as an agent that crashes at start does. The moment leaves the test
// time to kill it during its first start instead.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    Sleep(4000);
    return 3;
}
