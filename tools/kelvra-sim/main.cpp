// PROVISIONAL: the runner is being built.
int main() { return 0; }
