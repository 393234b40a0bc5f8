// (j) A bytecode interpreter: a small stack machine with a switch dispatch runs nested loops.
#include <stdio.h>

// The outer loop's count; bench/pturbo_long_run.sh builds it larger for a run of several 10^9
// instructions.
#ifndef BYTECODE_OUTER
#define BYTECODE_OUTER 6000
#endif

enum { PUSH, LOAD, STORE, ADD, SUB, MUL, XOR, SHR, AND, JNZ, JMP, DUP, DROP, HALT };

static const int program[] = {
    // outer = BYTECODE_OUTER; acc = 1
    PUSH, BYTECODE_OUTER, STORE, 0, PUSH, 1, STORE, 2,
    // 8: inner = 1000
    PUSH, 1000, STORE, 1,
    // 12: acc = ((acc * 33) ^ (acc >> 7)) + inner
    LOAD, 2, PUSH, 33, MUL, LOAD, 2, PUSH, 7, SHR, XOR, LOAD, 1, ADD, PUSH, 0xffffff, AND, STORE, 2,
    // 31: if (--inner) goto 12
    LOAD, 1, PUSH, 1, SUB, DUP, STORE, 1, JNZ, 12,
    // 41: if (--outer) goto 8
    LOAD, 0, PUSH, 1, SUB, DUP, STORE, 0, JNZ, 8,
    // 51
    HALT};

static long run(const int *code)
{
    long stack[64], vars[8] = {0};
    int sp = 0, pc = 0;
    for (;;) {
        int op = code[pc++];
        switch (op) {
        case PUSH: stack[sp++] = code[pc++]; break;
        case LOAD: stack[sp++] = vars[code[pc++]]; break;
        case STORE: vars[code[pc++]] = stack[--sp]; break;
        case ADD: sp--; stack[sp - 1] += stack[sp]; break;
        case SUB: sp--; stack[sp - 1] -= stack[sp]; break;
        case MUL: sp--; stack[sp - 1] *= stack[sp]; break;
        case XOR: sp--; stack[sp - 1] ^= stack[sp]; break;
        case SHR: sp--; stack[sp - 1] = (long)((unsigned long)stack[sp - 1] >> stack[sp]); break;
        case AND: sp--; stack[sp - 1] &= stack[sp]; break;
        case JNZ: pc = stack[--sp] ? code[pc] : pc + 1; break;
        case JMP: pc = code[pc]; break;
        case DUP: stack[sp] = stack[sp - 1]; sp++; break;
        case DROP: sp--; break;
        case HALT: return vars[2];
        default: return -1;
        }
    }
}

int main(void)
{
    printf("bytecode %ld\n", run(program));
    return 0;
}
