# TEXTDUMP.COM: writes the colour text screen to SCREEN.BIN: the 8,000 bytes
# of text memory at B800:0000 (80 x 50 cells of character and attribute),
# then six bytes from the BIOS data area: the video mode (0040:0049), the
# columns (0040:004A, low byte), the rows less one (0040:0084), and page 0's
# cursor column and row (0040:0050, 0040:0051), and a zero.
# Exit status 0, or 1 when the file cannot be written.
        .code16
        .text
        .globl  _start
_start:
        cld
        movw    $cells, %di             # ES = DS = the program's segment
        pushw   %ds
        movw    $0xB800, %ax
        movw    %ax, %ds
        xorw    %si, %si
        movw    $8000, %cx
        rep movsb
        movw    $0x0040, %ax
        movw    %ax, %ds
        movb    0x49, %al
        stosb
        movb    0x4A, %al
        stosb
        movb    0x84, %al
        stosb
        movw    0x50, %ax
        stosw
        xorb    %al, %al
        stosb
        popw    %ds

        movb    $0x3C, %ah              # create, normal attributes
        xorw    %cx, %cx
        movw    $file_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x40, %ah              # write CX bytes from DS:DX
        movw    $8006, %cx
        movw    $cells, %dx
        int     $0x21
        jc      failed
        cmpw    $8006, %ax
        jne     failed
        movb    $0x3E, %ah              # close
        int     $0x21
        jc      failed
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

file_name:
        .asciz  "SCREEN.BIN"
cells:
