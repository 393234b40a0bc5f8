// The fast interpreter's dispatch table: for each operation kind it runs, the handler, the operand
// form and the handler's variant. Kinds that are not in the table are handed to the interpreter.
#pragma once

#include <array>
#include <cstdint>

#include "translator/crack.h"

namespace fast_kinds
{

// The handlers of the fast interpreter (fast_interpreter.cpp).
enum class Op : uint8_t {
    HANDOFF = 0, // handed to the interpreter in the middle of the run, or the run ends
    LEAVE,       // the run ends before it
    NOP,
    TRAP,              // arg: WIDE
    COMPARE,           // arg: SIGNED
    CARRYING,          // arg: CARRY_* (an addition that sets XER[CA])
    ADD_IMMEDIATE,     // arg: SHIFTED
    ADD_SUB,           // arg: ADD_SUB_*
    MULTIPLY,          // arg: WORD
    MULTIPLY_HIGH,     // arg: SIGNED
    DIVIDE,            // arg: WORD | SIGNED
    LOGIC,             // arg: LOGIC_* (| SHIFTED for the immediate forms)
    ROTATE_WORD,       // arg: ROTATE_*
    ROTATE_DOUBLEWORD, // arg: ROTATE_*
    SHIFT,             // arg: WORD | RIGHT
    SHIFT_ALGEBRAIC,   // arg: WORD | IMMEDIATE
    COUNT_ZEROS,       // arg: WORD
    EXTEND,            // arg: the source width in bytes
    BRANCH,
    BRANCH_CONDITIONAL,
    BRANCH_TO_LR,
    BRANCH_TO_CTR,
    CR_LOGIC, // arg: LOGIC_OR or LOGIC_XOR
    MCRF,
    MFCR,
    MTCRF,
    MFMSR,
    MOVE_SPR, // arg: FROM (mfspr)
    LOAD,     // arg: an access
    STORE,    // arg: an access
    LOAD_MULTIPLE,
    STORE_MULTIPLE,
    FP_ACCESS,         // arg: the FpAccess
    FP_ARITHMETIC,     // arg: the FpArithmetic
    FP_MOVE,           // arg: the FpMove
    FP_COMPARE,        // fcmpu
    VSX_ARITHMETIC,    // arg: the VsxArithmetic
    VSX_MOVE,          // arg: the VsxMove
    VSX_ACCESS,        // arg: the VsxAccess
    LOAD_RESERVE,      // arg: the size
    STORE_CONDITIONAL, // arg: the size
    SYNC,
    EIEIO,
    CACHE_TOUCH,
    DCBZ,
};

// Where the operands are: D (RA or 0 plus a 16-bit displacement), DS (the displacement without its
// low 2 bits), X (RA or 0 plus RB; the record bit is bit 31), and the forms whose fields a handler
// reads itself (I and B branches, XL, XFX, XO, M, MD, XS).
enum class Form : uint8_t { NONE, D, DS, X, I, B, XL, XFX, XO, M, MD, XS };

// Variants.
constexpr uint8_t WIDE = 1; // doubleword operands
constexpr uint8_t SIGNED = 2;
constexpr uint8_t WORD = 4;       // word operands (or result)
constexpr uint8_t SHIFTED = 8;    // an immediate shifted left 16 bits
constexpr uint8_t RIGHT = 16;     // a right shift
constexpr uint8_t IMMEDIATE = 32; // a shift amount in the word
constexpr uint8_t FROM = 1;       // mfspr
// CARRYING: x = RA or its complement, y = RB, the immediate, 0 or -1, carry in 0, 1 or XER[CA].
constexpr uint8_t CARRY_NOT_A = 1;
constexpr uint8_t CARRY_Y_RB = 0;
constexpr uint8_t CARRY_Y_IMMEDIATE = 2;
constexpr uint8_t CARRY_Y_ZERO = 4;
constexpr uint8_t CARRY_Y_ONES = 6;
constexpr uint8_t CARRY_Y = 6;
constexpr uint8_t CARRY_IN_ZERO = 0;
constexpr uint8_t CARRY_IN_ONE = 8;
constexpr uint8_t CARRY_IN_CA = 16;
constexpr uint8_t CARRY_IN = 24;
constexpr uint8_t CARRY_RECORD = 32; // a D form that sets CR0
// ADD_SUB, LOGIC, ROTATE_*: the operation.
constexpr uint8_t ADD_SUB_ADD = 0;
constexpr uint8_t ADD_SUB_SUBF = 1;
constexpr uint8_t ADD_SUB_NEG = 2;
constexpr uint8_t LOGIC_AND = 0;
constexpr uint8_t LOGIC_ANDC = 1;
constexpr uint8_t LOGIC_OR = 2;
constexpr uint8_t LOGIC_ORC = 3;
constexpr uint8_t LOGIC_XOR = 4;
constexpr uint8_t LOGIC_NAND = 5;
constexpr uint8_t LOGIC_NOR = 6;
constexpr uint8_t LOGIC_EQV = 7;
constexpr uint8_t LOGIC_OPERATION = 7;
constexpr uint8_t ROTATE_LEFT = 0;
constexpr uint8_t ROTATE_RIGHT_MASK = 1;
constexpr uint8_t ROTATE_CLEAR = 2;
constexpr uint8_t ROTATE_INSERT = 3;
constexpr uint8_t ROTATE_BY_REGISTER = 4;
// An access: its size in bytes (1, 2, 4, 8) and how it is made.
constexpr uint8_t ACCESS_SIZE = 15;
constexpr uint8_t ACCESS_SIGNED = 16;
constexpr uint8_t ACCESS_UPDATE = 32;
constexpr uint8_t ACCESS_REVERSED = 64;
// The doubleword floating-point accesses run directly.
enum FpAccess : uint8_t { FP_LFD, FP_STFD, FP_LFDX, FP_STFDX, FP_ACCESSES };
// The double-precision arithmetic run on host doubles when operands and result are ordinary.
enum FpArithmetic : uint8_t {
    FP_ADD,
    FP_SUB,
    FP_MUL,
    FP_DIV,
    FP_SQRT,
    FP_MADD,
    FP_MSUB,
    FP_NMADD,
    FP_NMSUB,
    FP_CFID,
    FP_ARITHMETICS
};
// The sign moves.
enum FpMove : uint8_t { FP_MR, FP_NEG, FP_ABS, FP_NABS, FP_MOVES };
// The vector double-precision arithmetic, element by element on host doubles when every operand
// and result is ordinary; the multiply-adds of type A (XT the addend) and M (XT the multiplicand).
enum VsxArithmetic : uint8_t {
    VSX_ADD,
    VSX_SUB,
    VSX_MUL,
    VSX_DIV,
    VSX_SQRT,
    VSX_MADDA,
    VSX_MADDM,
    VSX_MSUBA,
    VSX_MSUBM,
    VSX_NMADDA,
    VSX_NMADDM,
    VSX_NMSUBA,
    VSX_NMSUBM,
    VSX_ARITHMETICS
};
// The whole-register moves: doubleword permute, or, xor, and the vector sign moves.
enum VsxMove : uint8_t { VSX_PERMDI, VSX_OR, VSX_XOR, VSX_NEG, VSX_ABS, VSX_MOVES };
// The doubleword-element vector load and store.
enum VsxAccess : uint8_t { VSX_LOAD, VSX_STORE, VSX_ACCESSES };

struct FastKind {
    uint32_t kind;
    Op op;
    Form form;
    uint8_t arg;
};

constexpr uint8_t U = ACCESS_UPDATE, S = ACCESS_SIGNED, R = ACCESS_REVERSED;

constexpr FastKind fast_kinds[] = {
    // Traps, compares, the arithmetic.
    {KIND_TDI, Op::TRAP, Form::D, WIDE},
    {KIND_TWI, Op::TRAP, Form::D, 0},
    {KIND_TW, Op::TRAP, Form::X, 0},
    {KIND_TD, Op::TRAP, Form::X, WIDE},
    {KIND_CMPLI, Op::COMPARE, Form::D, 0},
    {KIND_CMPI, Op::COMPARE, Form::D, SIGNED},
    {KIND_CMP, Op::COMPARE, Form::X, SIGNED},
    {KIND_CMPL, Op::COMPARE, Form::X, 0},
    {KIND_SUBFIC, Op::CARRYING, Form::D, CARRY_NOT_A | CARRY_Y_IMMEDIATE | CARRY_IN_ONE},
    {KIND_ADDIC, Op::CARRYING, Form::D, CARRY_Y_IMMEDIATE | CARRY_IN_ZERO},
    {KIND_ADDIC_DOT, Op::CARRYING, Form::D, CARRY_Y_IMMEDIATE | CARRY_IN_ZERO | CARRY_RECORD},
    {KIND_SUBFC, Op::CARRYING, Form::XO, CARRY_NOT_A | CARRY_Y_RB | CARRY_IN_ONE},
    {KIND_SUBFC_DOT, Op::CARRYING, Form::XO, CARRY_NOT_A | CARRY_Y_RB | CARRY_IN_ONE},
    {KIND_ADDC, Op::CARRYING, Form::XO, CARRY_Y_RB | CARRY_IN_ZERO},
    {KIND_ADDC_DOT, Op::CARRYING, Form::XO, CARRY_Y_RB | CARRY_IN_ZERO},
    {KIND_ADDE, Op::CARRYING, Form::XO, CARRY_Y_RB | CARRY_IN_CA},
    {KIND_ADDE_DOT, Op::CARRYING, Form::XO, CARRY_Y_RB | CARRY_IN_CA},
    {KIND_SUBFE, Op::CARRYING, Form::XO, CARRY_NOT_A | CARRY_Y_RB | CARRY_IN_CA},
    {KIND_SUBFE_DOT, Op::CARRYING, Form::XO, CARRY_NOT_A | CARRY_Y_RB | CARRY_IN_CA},
    {KIND_ADDZE, Op::CARRYING, Form::XO, CARRY_Y_ZERO | CARRY_IN_CA},
    {KIND_ADDZE_DOT, Op::CARRYING, Form::XO, CARRY_Y_ZERO | CARRY_IN_CA},
    {KIND_ADDME, Op::CARRYING, Form::XO, CARRY_Y_ONES | CARRY_IN_CA},
    {KIND_ADDME_DOT, Op::CARRYING, Form::XO, CARRY_Y_ONES | CARRY_IN_CA},
    {KIND_ADDI, Op::ADD_IMMEDIATE, Form::D, 0},
    {KIND_ADDIS, Op::ADD_IMMEDIATE, Form::D, SHIFTED},
    {KIND_ADD, Op::ADD_SUB, Form::XO, ADD_SUB_ADD},
    {KIND_ADD_DOT, Op::ADD_SUB, Form::XO, ADD_SUB_ADD},
    {KIND_SUBF, Op::ADD_SUB, Form::XO, ADD_SUB_SUBF},
    {KIND_SUBF_DOT, Op::ADD_SUB, Form::XO, ADD_SUB_SUBF},
    {KIND_NEG, Op::ADD_SUB, Form::XO, ADD_SUB_NEG},
    {KIND_NEG_DOT, Op::ADD_SUB, Form::XO, ADD_SUB_NEG},
    {KIND_MULLI, Op::MULTIPLY, Form::D, 0},
    {KIND_MULLW, Op::MULTIPLY, Form::XO, WORD},
    {KIND_MULLW_DOT, Op::MULTIPLY, Form::XO, WORD},
    {KIND_MULLD, Op::MULTIPLY, Form::XO, 0},
    {KIND_MULLD_DOT, Op::MULTIPLY, Form::XO, 0},
    {KIND_MULHW, Op::MULTIPLY_HIGH, Form::XO, SIGNED},
    {KIND_MULHW_DOT, Op::MULTIPLY_HIGH, Form::XO, SIGNED},
    {KIND_MULHWU, Op::MULTIPLY_HIGH, Form::XO, 0},
    {KIND_MULHWU_DOT, Op::MULTIPLY_HIGH, Form::XO, 0},
    {KIND_DIVW, Op::DIVIDE, Form::XO, WORD | SIGNED},
    {KIND_DIVW_DOT, Op::DIVIDE, Form::XO, WORD | SIGNED},
    {KIND_DIVWU, Op::DIVIDE, Form::XO, WORD},
    {KIND_DIVWU_DOT, Op::DIVIDE, Form::XO, WORD},
    {KIND_DIVD, Op::DIVIDE, Form::XO, SIGNED},
    {KIND_DIVD_DOT, Op::DIVIDE, Form::XO, SIGNED},
    {KIND_DIVDU, Op::DIVIDE, Form::XO, 0},
    {KIND_DIVDU_DOT, Op::DIVIDE, Form::XO, 0},
    // Logical operations, rotates, shifts, counts and extensions.
    {KIND_ORI, Op::LOGIC, Form::D, LOGIC_OR},
    {KIND_ORIS, Op::LOGIC, Form::D, LOGIC_OR | SHIFTED},
    {KIND_XORI, Op::LOGIC, Form::D, LOGIC_XOR},
    {KIND_XORIS, Op::LOGIC, Form::D, LOGIC_XOR | SHIFTED},
    {KIND_ANDI_DOT, Op::LOGIC, Form::D, LOGIC_AND},
    {KIND_ANDIS_DOT, Op::LOGIC, Form::D, LOGIC_AND | SHIFTED},
    {KIND_AND, Op::LOGIC, Form::X, LOGIC_AND},
    {KIND_AND_DOT, Op::LOGIC, Form::X, LOGIC_AND},
    {KIND_ANDC, Op::LOGIC, Form::X, LOGIC_ANDC},
    {KIND_ANDC_DOT, Op::LOGIC, Form::X, LOGIC_ANDC},
    {KIND_OR, Op::LOGIC, Form::X, LOGIC_OR},
    {KIND_OR_DOT, Op::LOGIC, Form::X, LOGIC_OR},
    {KIND_ORC, Op::LOGIC, Form::X, LOGIC_ORC},
    {KIND_ORC_DOT, Op::LOGIC, Form::X, LOGIC_ORC},
    {KIND_XOR, Op::LOGIC, Form::X, LOGIC_XOR},
    {KIND_XOR_DOT, Op::LOGIC, Form::X, LOGIC_XOR},
    {KIND_NAND, Op::LOGIC, Form::X, LOGIC_NAND},
    {KIND_NAND_DOT, Op::LOGIC, Form::X, LOGIC_NAND},
    {KIND_NOR, Op::LOGIC, Form::X, LOGIC_NOR},
    {KIND_NOR_DOT, Op::LOGIC, Form::X, LOGIC_NOR},
    {KIND_EQV, Op::LOGIC, Form::X, LOGIC_EQV},
    {KIND_EQV_DOT, Op::LOGIC, Form::X, LOGIC_EQV},
    {KIND_RLWINM, Op::ROTATE_WORD, Form::M, ROTATE_LEFT},
    {KIND_RLWINM_DOT, Op::ROTATE_WORD, Form::M, ROTATE_LEFT},
    {KIND_RLWNM, Op::ROTATE_WORD, Form::M, ROTATE_BY_REGISTER},
    {KIND_RLWNM_DOT, Op::ROTATE_WORD, Form::M, ROTATE_BY_REGISTER},
    {KIND_RLWIMI, Op::ROTATE_WORD, Form::M, ROTATE_INSERT},
    {KIND_RLWIMI_DOT, Op::ROTATE_WORD, Form::M, ROTATE_INSERT},
    {KIND_RLDICL, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_LEFT},
    {KIND_RLDICL_DOT, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_LEFT},
    {KIND_RLDICR, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_RIGHT_MASK},
    {KIND_RLDICR_DOT, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_RIGHT_MASK},
    {KIND_RLDIC, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_CLEAR},
    {KIND_RLDIC_DOT, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_CLEAR},
    {KIND_RLDIMI, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_INSERT},
    {KIND_RLDIMI_DOT, Op::ROTATE_DOUBLEWORD, Form::MD, ROTATE_INSERT},
    {KIND_SLW, Op::SHIFT, Form::X, WORD},
    {KIND_SLW_DOT, Op::SHIFT, Form::X, WORD},
    {KIND_SRW, Op::SHIFT, Form::X, WORD | RIGHT},
    {KIND_SRW_DOT, Op::SHIFT, Form::X, WORD | RIGHT},
    {KIND_SLD, Op::SHIFT, Form::X, 0},
    {KIND_SLD_DOT, Op::SHIFT, Form::X, 0},
    {KIND_SRD, Op::SHIFT, Form::X, RIGHT},
    {KIND_SRD_DOT, Op::SHIFT, Form::X, RIGHT},
    {KIND_SRAW, Op::SHIFT_ALGEBRAIC, Form::X, WORD},
    {KIND_SRAW_DOT, Op::SHIFT_ALGEBRAIC, Form::X, WORD},
    {KIND_SRAWI, Op::SHIFT_ALGEBRAIC, Form::X, WORD | IMMEDIATE},
    {KIND_SRAWI_DOT, Op::SHIFT_ALGEBRAIC, Form::X, WORD | IMMEDIATE},
    {KIND_SRAD, Op::SHIFT_ALGEBRAIC, Form::X, 0},
    {KIND_SRAD_DOT, Op::SHIFT_ALGEBRAIC, Form::X, 0},
    {KIND_SRADI, Op::SHIFT_ALGEBRAIC, Form::XS, IMMEDIATE},
    {KIND_SRADI_DOT, Op::SHIFT_ALGEBRAIC, Form::XS, IMMEDIATE},
    {KIND_CNTLZW, Op::COUNT_ZEROS, Form::X, WORD},
    {KIND_CNTLZW_DOT, Op::COUNT_ZEROS, Form::X, WORD},
    {KIND_CNTLZD, Op::COUNT_ZEROS, Form::X, 0},
    {KIND_CNTLZD_DOT, Op::COUNT_ZEROS, Form::X, 0},
    {KIND_EXTSB, Op::EXTEND, Form::X, 1},
    {KIND_EXTSB_DOT, Op::EXTEND, Form::X, 1},
    {KIND_EXTSH, Op::EXTEND, Form::X, 2},
    {KIND_EXTSH_DOT, Op::EXTEND, Form::X, 2},
    {KIND_EXTSW, Op::EXTEND, Form::X, 4},
    {KIND_EXTSW_DOT, Op::EXTEND, Form::X, 4},
    // Branches, the condition register, the moves.
    {KIND_B, Op::BRANCH, Form::I, 0},
    {KIND_BA, Op::BRANCH, Form::I, 0},
    {KIND_BL, Op::BRANCH, Form::I, 0},
    {KIND_BLA, Op::BRANCH, Form::I, 0},
    {KIND_BC, Op::BRANCH_CONDITIONAL, Form::B, 0},
    {KIND_BCL, Op::BRANCH_CONDITIONAL, Form::B, 0},
    {KIND_BCLA, Op::BRANCH_CONDITIONAL, Form::B, 0},
    {KIND_BCLR, Op::BRANCH_TO_LR, Form::XL, 0},
    {KIND_BCLRL, Op::BRANCH_TO_LR, Form::XL, 0},
    {KIND_BCCTR, Op::BRANCH_TO_CTR, Form::XL, 0},
    {KIND_BCCTRL, Op::BRANCH_TO_CTR, Form::XL, 0},
    {KIND_CROR, Op::CR_LOGIC, Form::XL, LOGIC_OR},
    {KIND_CRXOR, Op::CR_LOGIC, Form::XL, LOGIC_XOR},
    {KIND_MCRF, Op::MCRF, Form::XL, 0},
    {KIND_ISYNC, Op::NOP, Form::XL, 0},
    {KIND_MFCR, Op::MFCR, Form::XFX, 0},
    {KIND_MTCRF, Op::MTCRF, Form::XFX, 0},
    {KIND_MFMSR, Op::MFMSR, Form::X, 0},
    {KIND_MFSPR, Op::MOVE_SPR, Form::XFX, FROM},
    {KIND_MTSPR, Op::MOVE_SPR, Form::XFX, 0},
    // Loads and stores.
    {KIND_LBZ, Op::LOAD, Form::D, 1},
    {KIND_LBZU, Op::LOAD, Form::D, 1 | U},
    {KIND_LHZ, Op::LOAD, Form::D, 2},
    {KIND_LHZU, Op::LOAD, Form::D, 2 | U},
    {KIND_LHA, Op::LOAD, Form::D, 2 | S},
    {KIND_LWZ, Op::LOAD, Form::D, 4},
    {KIND_LWZU, Op::LOAD, Form::D, 4 | U},
    {KIND_LD, Op::LOAD, Form::DS, 8},
    {KIND_LDU, Op::LOAD, Form::DS, 8 | U},
    {KIND_LWA, Op::LOAD, Form::DS, 4 | S},
    {KIND_LBZX, Op::LOAD, Form::X, 1},
    {KIND_LBZUX, Op::LOAD, Form::X, 1 | U},
    {KIND_LHZX, Op::LOAD, Form::X, 2},
    {KIND_LHZUX, Op::LOAD, Form::X, 2 | U},
    {KIND_LHAX, Op::LOAD, Form::X, 2 | S},
    {KIND_LWZX, Op::LOAD, Form::X, 4},
    {KIND_LWZUX, Op::LOAD, Form::X, 4 | U},
    {KIND_LWAX, Op::LOAD, Form::X, 4 | S},
    {KIND_LWBRX, Op::LOAD, Form::X, 4 | R},
    {KIND_LDX, Op::LOAD, Form::X, 8},
    {KIND_LDUX, Op::LOAD, Form::X, 8 | U},
    {KIND_STB, Op::STORE, Form::D, 1},
    {KIND_STBU, Op::STORE, Form::D, 1 | U},
    {KIND_STH, Op::STORE, Form::D, 2},
    {KIND_STHU, Op::STORE, Form::D, 2 | U},
    {KIND_STW, Op::STORE, Form::D, 4},
    {KIND_STWU, Op::STORE, Form::D, 4 | U},
    {KIND_STD, Op::STORE, Form::DS, 8},
    {KIND_STDU, Op::STORE, Form::DS, 8 | U},
    {KIND_STBX, Op::STORE, Form::X, 1},
    {KIND_STBUX, Op::STORE, Form::X, 1 | U},
    {KIND_STHX, Op::STORE, Form::X, 2},
    {KIND_STHUX, Op::STORE, Form::X, 2 | U},
    {KIND_STWX, Op::STORE, Form::X, 4},
    {KIND_STWUX, Op::STORE, Form::X, 4 | U},
    {KIND_STWBRX, Op::STORE, Form::X, 4 | R},
    {KIND_STDX, Op::STORE, Form::X, 8},
    {KIND_STDUX, Op::STORE, Form::X, 8 | U},
    {KIND_LMW, Op::LOAD_MULTIPLE, Form::D, 4},
    {KIND_STMW, Op::STORE_MULTIPLE, Form::D, 4},
    {KIND_LFD, Op::FP_ACCESS, Form::D, FP_LFD},
    {KIND_STFD, Op::FP_ACCESS, Form::D, FP_STFD},
    {KIND_LFDX, Op::FP_ACCESS, Form::X, FP_LFDX},
    {KIND_STFDX, Op::FP_ACCESS, Form::X, FP_STFDX},
    // Floating-point arithmetic, moves and the unordered compare (the record forms that have kinds
    // take the same handlers).
    {KIND_FADD, Op::FP_ARITHMETIC, Form::NONE, FP_ADD},
    {KIND_FSUB, Op::FP_ARITHMETIC, Form::NONE, FP_SUB},
    {KIND_FMUL, Op::FP_ARITHMETIC, Form::NONE, FP_MUL},
    {KIND_FDIV, Op::FP_ARITHMETIC, Form::NONE, FP_DIV},
    {KIND_FSQRT, Op::FP_ARITHMETIC, Form::NONE, FP_SQRT},
    {KIND_FSQRT_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_SQRT},
    {KIND_FMADD, Op::FP_ARITHMETIC, Form::NONE, FP_MADD},
    {KIND_FMADD_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_MADD},
    {KIND_FMSUB, Op::FP_ARITHMETIC, Form::NONE, FP_MSUB},
    {KIND_FMSUB_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_MSUB},
    {KIND_FNMADD, Op::FP_ARITHMETIC, Form::NONE, FP_NMADD},
    {KIND_FNMADD_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_NMADD},
    {KIND_FNMSUB, Op::FP_ARITHMETIC, Form::NONE, FP_NMSUB},
    {KIND_FNMSUB_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_NMSUB},
    {KIND_FCFID, Op::FP_ARITHMETIC, Form::NONE, FP_CFID},
    {KIND_FCFID_DOT, Op::FP_ARITHMETIC, Form::NONE, FP_CFID},
    {KIND_FMR, Op::FP_MOVE, Form::NONE, FP_MR},
    {KIND_FMR_DOT, Op::FP_MOVE, Form::NONE, FP_MR},
    {KIND_FNEG, Op::FP_MOVE, Form::NONE, FP_NEG},
    {KIND_FNEG_DOT, Op::FP_MOVE, Form::NONE, FP_NEG},
    {KIND_FABS, Op::FP_MOVE, Form::NONE, FP_ABS},
    {KIND_FABS_DOT, Op::FP_MOVE, Form::NONE, FP_ABS},
    {KIND_FNABS, Op::FP_MOVE, Form::NONE, FP_NABS},
    {KIND_FNABS_DOT, Op::FP_MOVE, Form::NONE, FP_NABS},
    {KIND_FCMPU, Op::FP_COMPARE, Form::NONE, 0},
    // Vector double precision; xvdivdp, xvsqrtdp, xvnegdp and xxlxor have no kind of their own
    // (vsx_unkinded in fast_interpreter.cpp finds them).
    {KIND_XVADDDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_ADD},
    {KIND_XVSUBDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_SUB},
    {KIND_XVMULDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_MUL},
    {KIND_XVMADDADP, Op::VSX_ARITHMETIC, Form::NONE, VSX_MADDA},
    {KIND_XVMADDMDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_MADDM},
    {KIND_XVMSUBADP, Op::VSX_ARITHMETIC, Form::NONE, VSX_MSUBA},
    {KIND_XVMSUBMDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_MSUBM},
    {KIND_XVNMADDADP, Op::VSX_ARITHMETIC, Form::NONE, VSX_NMADDA},
    {KIND_XVNMADDMDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_NMADDM},
    {KIND_XVNMSUBADP, Op::VSX_ARITHMETIC, Form::NONE, VSX_NMSUBA},
    {KIND_XVNMSUBMDP, Op::VSX_ARITHMETIC, Form::NONE, VSX_NMSUBM},
    {KIND_XXPERMDI, Op::VSX_MOVE, Form::NONE, VSX_PERMDI},
    {KIND_XXLOR, Op::VSX_MOVE, Form::NONE, VSX_OR},
    {KIND_XVABSDP, Op::VSX_MOVE, Form::NONE, VSX_ABS},
    {KIND_LXVD2X, Op::VSX_ACCESS, Form::X, VSX_LOAD},
    {KIND_STXVD2X, Op::VSX_ACCESS, Form::X, VSX_STORE},
    {KIND_LWARX, Op::LOAD_RESERVE, Form::X, 4},
    {KIND_LDARX, Op::LOAD_RESERVE, Form::X, 8},
    {KIND_STWCX_DOT, Op::STORE_CONDITIONAL, Form::X, 4},
    {KIND_STDCX_DOT, Op::STORE_CONDITIONAL, Form::X, 8},
    // The tags-active forms that share the opcodes of std and rldic are left to the interpreter.
    {KIND_STMD, Op::LEAVE, Form::DS, 0},
    {KIND_SELRR_DOT, Op::LEAVE, Form::MD, 0},
    // Barriers and cache blocks.
    {KIND_SYNC, Op::SYNC, Form::X, 0},
    {KIND_EIEIO, Op::EIEIO, Form::X, 0},
    {KIND_DCBST, Op::CACHE_TOUCH, Form::X, 0},
    {KIND_DCBF, Op::CACHE_TOUCH, Form::X, 0},
    {KIND_DCBT, Op::CACHE_TOUCH, Form::X, 0},
    {KIND_DCBTST, Op::CACHE_TOUCH, Form::X, 0},
    {KIND_ICBI, Op::CACHE_TOUCH, Form::X, 0},
    {KIND_DCBZ, Op::DCBZ, Form::X, 0},
};

// A kind's entry without its kind (four bytes: an entry is one scaled load).
struct alignas(4) FastEntry {
    Op op = Op::HANDOFF;
    Form form = Form::NONE;
    uint8_t arg = 0;
};

// fast_kinds by kind.
constexpr std::array<FastEntry, CRACK_KINDS> fast_by_kind = [] {
    std::array<FastEntry, CRACK_KINDS> table{};
    for (const FastKind &k : fast_kinds)
        table[k.kind] = {k.op, k.form, k.arg};
    return table;
}();

} // namespace fast_kinds
