// The stack switch for x86-64 under the System V ABI (Linux): rbx, rbp and r12 to r15 are the
// callee's to keep, with the SSE control word and the x87 control word. A stack that is not
// running holds, from its saved stack pointer up: MXCSR, the x87 control word, r15, r14, r13,
// r12, rbx, rbp and the address to go on at.

        .text

        .globl  mode13_switch_stack
        .type   mode13_switch_stack, @function
mode13_switch_stack:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $8, %rsp
        stmxcsr (%rsp)
        fnstcw  4(%rsp)
        movq    %rsp, (%rdi)
        movq    %rsi, %rsp
        ldmxcsr (%rsp)
        fldcw   4(%rsp)
        addq    $8, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   mode13_switch_stack, .-mode13_switch_stack

// rdi bottom (unused here), rsi top, rdx entry, rcx argument; returns the prepared stack pointer.
        .globl  mode13_prepare_stack
        .type   mode13_prepare_stack, @function
mode13_prepare_stack:
        .cfi_startproc
        movq    %rsi, %rax
        andq    $-16, %rax
        leaq    mode13_stack_start(%rip), %r8
        movq    %r8, -8(%rax)          // where the first switch goes on
        movq    $0, -16(%rax)          // rbp
        movq    $0, -24(%rax)          // rbx
        movq    %rcx, -32(%rax)        // r12: the argument
        movq    %rdx, -40(%rax)        // r13: the entry
        movq    $0, -48(%rax)          // r14
        movq    $0, -56(%rax)          // r15
        stmxcsr -64(%rax)              // the control words the stack starts with: the caller's
        fnstcw  -60(%rax)
        subq    $64, %rax
        ret
        .cfi_endproc
        .size   mode13_prepare_stack, .-mode13_prepare_stack

// The first frame on a prepared stack: calls the entry with its argument. The outermost frame of
// the stack, so a debugger's backtrace ends here; the entry never returns.
        .type   mode13_stack_start, @function
mode13_stack_start:
        .cfi_startproc
        .cfi_undefined rip
        movq    %r12, %rdi
        andq    $-16, %rsp
        callq   *%r13
        ud2
        .cfi_endproc
        .size   mode13_stack_start, .-mode13_stack_start

        .section .note.GNU-stack,"",@progbits
