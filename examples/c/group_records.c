/* Groups the fixed-width records of a file through libtovrel and prints one
   line per record: status,cmg,motor_score,cog_score,age,grouper_version,
   program_version. Build: cc group_records.c $(pkg-config --cflags --libs tovrel) */
#include <stdio.h>
#include <string.h>

#include <tovrel/tovrel.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s RECORDS\n", argv[0]);
    return 2;
  }
  FILE* in = fopen(argv[1], "r");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  static char line[4096];
  while (fgets(line, sizeof line, in) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    char cmg[6], motor[7], grouper[5], program[5];
    int32_t status, cog, age;
    TOVREL(line, cmg, &status, motor, &cog, &age, grouper, program);
    printf("%d,%s,%s,%d,%d,%s,%s\n", (int)status, cmg, motor, (int)cog, (int)age, grouper,
           program);
  }
  fclose(in);
  return 0;
}
