# KEYLOG.COM: reads keys through INT 16h AH=00h until Esc and writes each
# key word (scan code high, character low; Esc's included) to KEYS.BIN, two
# bytes a key, low byte first. Exit status 0, or 1 when the file cannot be
# written.
        .code16
        .text
        .globl  _start
_start:
        cld
        movw    $words, %di
next_key:
        xorb    %ah, %ah
        int     $0x16
        stosw
        cmpw    $0x011B, %ax
        je      done
        cmpw    $words + 2000, %di
        jb      next_key
done:
        movb    $0x3C, %ah              # create, normal attributes
        xorw    %cx, %cx
        movw    $file_name, %dx
        int     $0x21
        jc      failed
        movw    %ax, %bx
        movb    $0x40, %ah              # write CX bytes from DS:DX
        movw    %di, %cx
        subw    $words, %cx
        movw    $words, %dx
        int     $0x21
        jc      failed
        movb    $0x3E, %ah              # close
        int     $0x21
        jc      failed
        movw    $0x4C00, %ax
        int     $0x21
failed:
        movw    $0x4C01, %ax
        int     $0x21

file_name:
        .asciz  "KEYS.BIN"
words:
