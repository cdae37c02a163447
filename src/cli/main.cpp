// The kestrane command: renders reports from templates and inspects documents and data sources.
#include <iostream>

int main() {
  std::cout << "kestrane\n";
  return 0;
}
