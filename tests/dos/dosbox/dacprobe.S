# DACPROBE.COM: shows how the video's colours come out of the DAC. In mode
# 13h it sets DAC entry i (INT 10h AX=1010h) to red i & 63, green 63 - (i &
# 63), blue (i >> 2) & 63 for i = 0..255 and fills each row of the screen
# with the colours 0..255 from the left (columns 256..319 colour 0), then
# waits for a key (INT 16h AH=00h), sets text mode 3 again and ends with
# status 0.
        .code16
        .text
        .globl  _start
_start:
        cld
        movw    $0x0013, %ax
        int     $0x10

        xorw    %bx, %bx                # BX = DAC entry
next_entry:
        movb    %bl, %dh
        andb    $63, %dh                # red
        movb    $63, %ch
        subb    %dh, %ch                # green
        movb    %bl, %cl
        shrb    $2, %cl                 # blue
        movw    $0x1010, %ax
        pushw   %bx
        int     $0x10
        popw    %bx
        incw    %bx
        cmpw    $256, %bx
        jb      next_entry

        movw    $0xA000, %ax
        movw    %ax, %es
        xorw    %di, %di
        movw    $200, %dx
next_row:
        xorb    %al, %al
        movw    $256, %cx
next_pixel:
        stosb
        incb    %al
        loop    next_pixel
        xorb    %al, %al
        movw    $64, %cx
        rep stosb
        decw    %dx
        jnz     next_row

        xorb    %ah, %ah
        int     $0x16
        movw    $0x0003, %ax
        int     $0x10
        movw    $0x4C00, %ax
        int     $0x21
