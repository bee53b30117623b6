// An empty program: what the C run time alone puts into a program (its TLS callbacks, say).
int main() {
  return 0;
}
