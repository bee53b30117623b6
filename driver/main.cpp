// The pre-installer's entry point: the main block under the platform's report of uncaught errors.
#include "driver/Setup_Brimvale.h"
#include "platform/platform.h"

int main() {
  return platform::RunApplication(Setup_Brimvale::MainBlock);
}
