/* Stands in for the previous version in the relaunch tests: a real program for this computer
   (the put-back refuses anything else) that appends "previous" to the file named by its first
   argument. */
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* log = fopen(argv[1], "a");
  if (!log) return 3;
  fputs("previous\n", log);
  return fclose(log) == 0 ? 0 : 4;
}
