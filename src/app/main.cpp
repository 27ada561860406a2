// Program entry of the studio.
int main() { return 0; }
