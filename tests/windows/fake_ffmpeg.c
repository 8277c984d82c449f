/* A stand-in for ffmpeg.exe: reads its whole standard input and writes the
 * number of bytes it got into its output file (the last argument). Given an
 * input file (-i FILE that is not "pipe:0") it copies the first such file's
 * text instead, as the final mux would carry the encoded video on. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* input = NULL;
  for (int i = 1; i + 1 < argc; ++i)
    if (!strcmp(argv[i], "-i") && strcmp(argv[i + 1], "pipe:0") != 0) {
      input = argv[i + 1];
      break;
    }
  char text[64] = "";
  if (input) {
    FILE* in = fopen(input, "rb");
    if (!in) return 3;
    size_t n = fread(text, 1, sizeof text - 1, in);
    text[n] = 0;
    fclose(in);
  } else {
    static char buffer[1 << 16];
    _setmode(_fileno(stdin), _O_BINARY);  /* as ffmpeg reads a pipe */
    unsigned long long total = 0;
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) total += n;
    snprintf(text, sizeof text, "%llu", total);
  }
  FILE* out = fopen(argv[argc - 1], "wb");
  if (!out) return 4;
  fputs(text, out);
  return fclose(out) == 0 ? 0 : 5;
}
