# FONTDUMP.COM: writes the video BIOS's 8x8 font to FONT.BIN, 2,048 bytes,
# eight bytes a character (top row first, bit 7 the leftmost pixel) for
# characters 0 to 255. INT 10h AX=1130h hands back the font in ES:BP: with
# BH=03h the first 128 characters, with BH=04h the other 128.
# Exit status 0, or 1 when the file cannot be written.
        .code16
        .text
        .globl  _start
_start:
        cld
        movw    $0x1130, %ax
        movb    $0x03, %bh
        int     $0x10
        movw    $glyphs, %di
        call    copy_half
        movw    $0x1130, %ax
        movb    $0x04, %bh
        int     $0x10
        movw    $glyphs + 1024, %di
        call    copy_half

        movb    $0x3C, %ah              # create, normal attributes
        xorw    %cx, %cx
        movw    $file_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x40, %ah              # write CX bytes from DS:DX
        movw    $2048, %cx
        movw    $glyphs, %dx
        int     $0x21
        jc      failed
        cmpw    $2048, %ax
        jne     failed
        movb    $0x3E, %ah              # close
        int     $0x21
        jc      failed
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

# 1,024 bytes from ES:BP to DS:DI (DS is the program's segment); DS and ES
# are kept.
copy_half:
        pushw   %ds
        pushw   %es
        movw    %bp, %si
        pushw   %es
        pushw   %ds
        popw    %es
        popw    %ds
        movw    $1024, %cx
        rep movsb
        popw    %es
        popw    %ds
        ret

file_name:
        .asciz  "FONT.BIN"
        # The glyphs go in the segment's memory behind the file's bytes.
glyphs:
