// The stack switch for x86-64 under the Windows ABI: rbx, rbp, rdi, rsi, r12 to r15 and xmm6 to
// xmm15 are the callee's to keep, with the SSE and x87 control words; and the thread's stack
// bounds in its information block (gs:08h the base, gs:10h the limit, gs:1478h the deallocation
// stack) go with the stack, since the system's unwinder, which C++ exceptions use, checks every
// frame against them, as does the head of the frame-based handler chain (gs:00h), which Wine walks
// beside the unwind tables (-1 ends it on a new stack, as for a new fiber). A stack that is not
// running holds, from its saved stack pointer up: xmm6 to xmm15, MXCSR, the x87 control word, the
// handler chain, the deallocation stack, the limit, the base, r15, r14, r13, r12, rsi, rdi, rbx,
// rbp and the address to go on at.

        .text

        .globl  mode13_switch_stack
        .def    mode13_switch_stack; .scl 2; .type 32; .endef
mode13_switch_stack:
        pushq   %rbp
        pushq   %rbx
        pushq   %rdi
        pushq   %rsi
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %gs:0x08, %rax
        pushq   %rax
        movq    %gs:0x10, %rax
        pushq   %rax
        movq    %gs:0x1478, %rax
        pushq   %rax
        movq    %gs:0x00, %rax
        pushq   %rax
        subq    $168, %rsp
        movups  %xmm6, 0(%rsp)
        movups  %xmm7, 16(%rsp)
        movups  %xmm8, 32(%rsp)
        movups  %xmm9, 48(%rsp)
        movups  %xmm10, 64(%rsp)
        movups  %xmm11, 80(%rsp)
        movups  %xmm12, 96(%rsp)
        movups  %xmm13, 112(%rsp)
        movups  %xmm14, 128(%rsp)
        movups  %xmm15, 144(%rsp)
        stmxcsr 160(%rsp)
        fnstcw  164(%rsp)
        movq    %rsp, (%rcx)
        movq    %rdx, %rsp
        movups  0(%rsp), %xmm6
        movups  16(%rsp), %xmm7
        movups  32(%rsp), %xmm8
        movups  48(%rsp), %xmm9
        movups  64(%rsp), %xmm10
        movups  80(%rsp), %xmm11
        movups  96(%rsp), %xmm12
        movups  112(%rsp), %xmm13
        movups  128(%rsp), %xmm14
        movups  144(%rsp), %xmm15
        ldmxcsr 160(%rsp)
        fldcw   164(%rsp)
        addq    $168, %rsp
        popq    %rax
        movq    %rax, %gs:0x00
        popq    %rax
        movq    %rax, %gs:0x1478
        popq    %rax
        movq    %rax, %gs:0x10
        popq    %rax
        movq    %rax, %gs:0x08
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rsi
        popq    %rdi
        popq    %rbx
        popq    %rbp
        ret

// rcx bottom, rdx top, r8 entry, r9 argument; returns the prepared stack pointer.
        .globl  mode13_prepare_stack
        .def    mode13_prepare_stack; .scl 2; .type 32; .endef
mode13_prepare_stack:
        movq    %rdx, %rax
        andq    $-16, %rax
        leaq    mode13_stack_start(%rip), %r10
        movq    %r10, -8(%rax)         // where the first switch goes on
        movq    $0, -16(%rax)          // rbp
        movq    $0, -24(%rax)          // rbx
        movq    $0, -32(%rax)          // rdi
        movq    $0, -40(%rax)          // rsi
        movq    %r9, -48(%rax)         // r12: the argument
        movq    %r8, -56(%rax)         // r13: the entry
        movq    $0, -64(%rax)          // r14
        movq    $0, -72(%rax)          // r15
        movq    %rdx, -80(%rax)        // the stack's base: its top
        movq    %rcx, -88(%rax)        // its limit and deallocation stack: its bottom
        movq    %rcx, -96(%rax)
        movq    $-1, -104(%rax)        // the handler chain: none
        subq    $272, %rax             // 104 bytes above, 168 for xmm6 to xmm15 and the words
        xorps   %xmm0, %xmm0
        movq    $0, %r10
1:      movups  %xmm0, (%rax,%r10)
        addq    $16, %r10
        cmpq    $160, %r10
        jne     1b
        stmxcsr 160(%rax)              // the control words the stack starts with: the caller's
        fnstcw  164(%rax)
        ret

// The first frame on a prepared stack: calls the entry with its argument and the 32 bytes of
// home space that the ABI gives every callee; the entry never returns.
        .def    mode13_stack_start; .scl 3; .type 32; .endef
mode13_stack_start:
        movq    %r12, %rcx
        andq    $-16, %rsp
        subq    $32, %rsp
        callq   *%r13
        ud2
