int main() { return 1; }  // placeholder until the command line exists
