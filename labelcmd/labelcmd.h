/* labelcmd in a program's own process: the command's whole run, batches
   included, for hosts such as Python's ctypes or a worker of a job system.
   The shared library liblabelcmd.so holds it. C89 and C++. */
#ifndef LABELCMD_H
#define LABELCMD_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs labelcmd on the arguments argv[0] to argv[argc - 1] (argv[0] names the
   program in messages) as the command would run them, in this process: images
   and report lines go to standard output or the files named, messages to
   standard error. Returns the status the command would end with: 0; 1 for a
   failure, or when some files of a batch failed; 2 for a batch's usage error.
   Never ends the process, and leaves its signal dispositions and the image
   library's exit handler as they were. Runs one at a time: a second caller
   waits for the first. */
int labelcmd_run_argv(int argc, const char* const* argv);

#ifdef __cplusplus
}
#endif

#endif
