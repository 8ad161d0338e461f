// Start-up and the processor-level pieces of the real-mode build: the entry
// of the executable, the software-interrupt call used for the BIOS and DOS,
// and the entry stubs of installed interrupt handlers.
//
// The compiler's 16-bit code is 386 code with operand-size prefixes: C++
// functions are called with calll (a 32-bit return address on the stack) and
// return with retl, arguments in 32-bit stack slots. Addresses are 32-bit
// registers whose upper halves must stay zero, so ESP is set whole here and
// in every interrupt entry.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        // Still 8086 code: refuse a processor older than the 386 before any
        // 32-bit instruction runs. On an 8086 the flags' top four bits stay
        // set; on a 286 in real mode they stay clear.
        pushf
        pushf
        pop     %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      no_386
        or      $0xF000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jz      no_386
        popf

        // DOS has set CS:IP and SS:SP from the header: SS is the data
        // segment, which holds the data, the uninitialised data and the
        // stack; DS and ES are the program segment prefix. The header asks
        // for no more memory than that; the program's block is cut to it
        // all the same, so that the rest of conventional memory is the far
        // heap whatever the loader gave.
        mov     %ss, %bx
        mov     %es, %ax
        sub     %ax, %bx
        add     $__data_paragraphs, %bx
        mov     $0x4A00, %ax
        int     $0x21
        cli
        mov     %ss, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movl    $__stack_top, %esp
        xorl    %ebp, %ebp
        sti
        cld
        mov     %ax, %cs:program_segment

        // Uninitialised data is zero.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)

        // A coprocessor is needed: after FNINIT its status word reads zero.
        movw    $0x5A5A, fpu_probe
        fninit
        fnstsw  fpu_probe
        cmpw    $0, fpu_probe
        jne     no_fpu

        calll   dos_start
        // dos_start does not return.
        mov     $0x4C46, %ax
        int     $0x21

no_386:
        mov     $message_no_386, %dx
        jmp     refuse
no_fpu:
        mov     $message_no_fpu, %dx
        jmp     refuse
refuse:
        push    %cs
        pop     %ds
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

message_no_386:
        .ascii  "* Tarvek needs a 386 or later processor.\r\n"
        .ascii  "* Tarvek richiede un processore 386 o superiore.\r\n$"
message_no_fpu:
        .ascii  "* Tarvek needs a maths coprocessor (387, or a 486DX or later).\r\n"
        .ascii  "* Tarvek richiede un coprocessore matematico (387, o 486DX e successivi).\r\n$"

        .section .bss
        .p2align 1
fpu_probe:
        .skip   2

// void dos_int(RealModeRegs* regs), one entry per interrupt number: loads
// EAX..EDI, ES and DS from the block, raises the interrupt, and stores the
// registers, ES, DS and the flags back. The block is addressed through EBP,
// that is through SS, which stays the program's segment whatever DS the call
// wants. Block: eax 0, ebx 4, ecx 8, edx 12, esi 16, edi 20, es 24, ds 26,
// flags 28.
.macro DOS_INT name, number
        .text
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        pushl   %ebp
        pushw   %ds
        pushw   %es
        movw    24(%ebp), %es
        movl    0(%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        movw    26(%ebp), %ds
        int     $\number
        // Some video BIOSes change BP; the block's address is on the stack.
        movl    4(%esp), %ebp
        movl    %eax, 0(%ebp)
        movl    %ebx, 4(%ebp)
        movl    %ecx, 8(%ebp)
        movl    %edx, 12(%ebp)
        movl    %esi, 16(%ebp)
        movl    %edi, 20(%ebp)
        movw    %es, 24(%ebp)
        movw    %ds, 26(%ebp)
        pushfw
        popw    28(%ebp)
        popw    %es
        popw    %ds
        popl    %ebp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        cld
        retl
.endm

        DOS_INT dos_int10, 0x10
        DOS_INT dos_int16, 0x16
        DOS_INT dos_int21, 0x21

// Interrupt entries. The CPU comes here through the vector with only FLAGS,
// CS and IP pushed, on whatever stack was in use (DOS's own, a BIOS's), with
// any DS. The stub saves every register (the upper halves and the
// coprocessor's state too), takes the program's segment for DS, ES and SS,
// switches to a stack of its own, calls the handler of its slot with the
// direction flag clear, and returns with IRET. A hardware interrupt arrives
// with interrupts disabled and the handlers do not enable them, so one
// stack serves all slots.
        .globl  interrupt_slot_entries
        .globl  interrupt_slot_handlers
        .set    slot_count, 4
        .text
        .irp    slot, 0, 1, 2, 3
interrupt_slot_\slot:
        pushal
        movw    $\slot * 4, %si
        jmp     interrupt_common
        .endr

interrupt_common:
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs:program_segment, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %dx
        movl    %esp, %ecx
        movw    %ax, %ss
        movl    $interrupt_stack_top, %esp
        pushl   %ecx
        pushl   %edx
        subl    $108, %esp
        fnsave  (%esp)
        cld
        movzwl  %si, %esi
        calll   *interrupt_slot_handlers(%esi)
        frstor  (%esp)
        addl    $108, %esp
        popl    %edx
        popl    %ecx
        movw    %dx, %ss
        movl    %ecx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iret

        // The entry of each slot, as a near address in the program's segment.
        .section .rodata
        .p2align 2
interrupt_slot_entries:
        .long   interrupt_slot_0, interrupt_slot_1, interrupt_slot_2, interrupt_slot_3

        // The data segment, in the code segment so that an entry can reach
        // it through CS.
        .text
        .globl  program_segment
        .p2align 1
program_segment:
        .word   0

// An entry that does nothing: Ctrl+C and Ctrl+Break are ignored, so that DOS
// never ends the program with its interrupt handler still installed.
        .globl  interrupt_ignore
interrupt_ignore:
        iret

        .section .bss
        .p2align 2
        .globl  interrupt_slot_handlers
interrupt_slot_handlers:
        .skip   4 * slot_count
        .p2align 4
interrupt_stack:
        .skip   1024
interrupt_stack_top:
