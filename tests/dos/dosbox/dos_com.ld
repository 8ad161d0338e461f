/* A DOS .COM: one segment, loaded at offset 100h after the program segment
   prefix, the file holding the bytes from there on. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x100;
  .text : { *(.text) *(.rodata*) *(.data) }
  /DISCARD/ : { *(.note*) *(.comment) }
}
