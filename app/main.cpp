#include <cstdio>
int main() { std::puts("ORVA"); return 0; }
