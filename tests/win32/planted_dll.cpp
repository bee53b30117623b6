// A DLL put next to the test program, as one might be planted beside a downloaded pre-installer.
extern "C" __declspec(dllexport) int PlantedAnswer() {
  return 42;
}
