// The plain SCOM register sets that every chip keeps for its PHBs, PCIe units (with their bottom
// group), NX unit, AS unit and interrupt presenter: 64-bit registers, 0 after set-up, that keep
// their read-only bits when written. The XSCOM window reads and writes them by register index.
#pragma once

#include <cstdint>

struct MCM;

struct phb_scom_registers_s {
    uint64_t regs[27]; // three PHBs of nine registers
};

struct pcie_scom_registers_s {
    uint64_t regs[18]; // three units of five registers, then the three bottom registers
};

struct nx_scom_registers_s {
    uint64_t regs[52];
};

struct icp_scom_registers_s {
    uint64_t regs[9];
};

struct as_scom_registers_s {
    uint64_t regs[16];
};

// Each clears the chip's set; nothing without a set.
void phb_scom_init(MCM *chip);
void pcie_scom_init(MCM *chip);
void nx_scom_init(MCM *chip);
void icp_scom_init(MCM *chip);
void as_scom_init(MCM *chip);

// (set, register index, out) -> 1 with the register, or 0 (out untouched) when the set is missing
// or does not own the index.
int phb_scom_read(phb_scom_registers_s *set, uint32_t index, uint64_t *value);
int pcie_scom_read(pcie_scom_registers_s *set, uint32_t index, uint64_t *value);
int pcie_bottom_scom_read(pcie_scom_registers_s *set, uint32_t index, uint64_t *value);
int nx_scom_read(nx_scom_registers_s *set, uint32_t index, uint64_t *value);
int as_scom_read(as_scom_registers_s *set, uint32_t index, uint64_t *value);
int icp_scom_read(icp_scom_registers_s *set, uint32_t index, uint64_t *value);
// (set, register index, value) -> 1 after storing the register's writable bits of the value, or 0.
int phb_scom_write(phb_scom_registers_s *set, uint32_t index, uint64_t value);
int pcie_scom_write(pcie_scom_registers_s *set, uint32_t index, uint64_t value);
int pcie_bottom_scom_write(pcie_scom_registers_s *set, uint32_t index, uint64_t value);
int nx_scom_write(nx_scom_registers_s *set, uint32_t index, uint64_t value);
int as_scom_write(as_scom_registers_s *set, uint32_t index, uint64_t value);
int icp_scom_write(icp_scom_registers_s *set, uint32_t index, uint64_t value);

// The chip configuration's default-settings hook; it adds nothing.
void System_default_Glent_setting(void);
