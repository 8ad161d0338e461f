/* A small-model DOS executable without relocations: the code in one
   segment, and the data, the uninitialised data and the stack in the next
   (DS = SS). The header's SS is the data segment's paragraph within the
   image, so DOS itself sets it; start-up copies it into DS and ES. Both
   segments start at offset 0, each with a few bytes that nothing uses, so
   that no function and no object has the null address. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

header_bytes = 0x20;
stack_bytes = 0x2000;

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)                                  /* "MZ" */
    SHORT(file_bytes % 512)                        /* bytes in the last page */
    SHORT((file_bytes + 511) / 512)                /* pages of 512 bytes */
    SHORT(0)                                       /* relocations */
    SHORT(header_bytes / 16)                       /* header paragraphs */
    SHORT(extra_paragraphs)                        /* least memory past the image */
    SHORT(extra_paragraphs)                        /* most: the rest stays free */
    SHORT(code_bytes / 16)                         /* SS, paragraphs into the image */
    SHORT(__stack_top)                             /* SP */
    SHORT(0)                                       /* checksum */
    SHORT(_start)                                  /* IP */
    SHORT(0)                                       /* CS, paragraphs into the image */
    SHORT(0x1C)                                    /* relocation table */
    SHORT(0)                                       /* overlay */
    LONG(0)
  }

  .text 0 : AT(header_bytes) {
    LONG(0)
    *(.start)
    *(.text .text.*)
    . = ALIGN(16);
  }
  code_bytes = SIZEOF(.text);

  .rodata 0 : AT(header_bytes + code_bytes) {
    LONG(0)
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) }
  data_bytes = .;
  file_bytes = header_bytes + code_bytes + data_bytes;

  .bss (NOLOAD) : {
    . = ALIGN(16);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  __stack_top = ALIGN(__bss_end + stack_bytes, 16) - 4;
  extra_paragraphs = (__stack_top + 4 - data_bytes + 15) / 16;
  __data_paragraphs = (__stack_top + 4 + 15) / 16;
  ASSERT(code_bytes <= 0x10000, "the code does not fit in one 64 KiB segment")
  ASSERT(__stack_top < 0x10000, "the data and the stack do not fit in one 64 KiB segment")
  /DISCARD/ : { *(.eh_frame) *(.comment) *(.note*) *(.fini_array*) }
}
