// Makes the demo image for `make demo`.
int main() { return 0; }
