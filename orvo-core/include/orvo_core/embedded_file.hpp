#pragma once
// A file of the repository compiled into the program: the assembler places its bytes in
// read-only data between the C symbols NAME_begin and NAME_end. The build passes the file's
// absolute path as a macro and rebuilds the source that embeds it when the file changes.
//
//   ORVO_EMBED_FILE(orvo_thing, ORVO_THING_FILE);
//   extern "C" const std::uint8_t orvo_thing_begin[], orvo_thing_end[];

#define ORVO_EMBED_STRINGIFY2(x) #x
#define ORVO_EMBED_STRINGIFY(x) ORVO_EMBED_STRINGIFY2(x)
#define ORVO_EMBED_FILE(name, path)                                 \
    asm(".section .rodata\n"                                        \
        ".balign 64\n"                                              \
        ".global " #name "_begin\n" #name "_begin:\n"               \
        ".incbin \"" ORVO_EMBED_STRINGIFY(path) "\"\n"             \
        ".global " #name "_end\n" #name "_end:\n"                   \
        ".previous\n")
