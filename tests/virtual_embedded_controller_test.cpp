/*
 * These tests talk to a simulated embedded controller through its two I/O ports, as a program
 * would: a command byte goes to one port, then a register index and, for a write, a value go to
 * the other. The firmware description sets the ports and the read and write command bytes, and
 * other command bytes are logged as update commands with the virtual time. Registers can also be
 * set and read directly, which lets a test check one side of the protocol against the other.
 */
#include "os/sim/machine/virtual_embedded_controller.h"

#include <gtest/gtest.h>

#include "os/sim/machine/shipped_panel.h"
#include "os/sim/machine/virtual_machine.h"

namespace kelvra::sim {
namespace {

class VirtualEmbeddedControllerTest : public ::testing::Test {
  protected:
    VirtualEmbeddedControllerTest() { ec_.Install(kShippedEcFirmware); }

    VirtualMachine machine_;
    VirtualIoSpace& io_ = machine_.ioSpace();
    VirtualEmbeddedController& ec_ = machine_.embeddedController();
};

TEST_F(VirtualEmbeddedControllerTest, ReadsAndWritesRegistersThroughTheIndexProtocol) {
    ec_.SetRegister(0x20, 0x9B);
    io_.Out(0x66, 0x80);
    io_.Out(0x62, 0x20);
    EXPECT_EQ(io_.In(0x62), 0x9B);
    EXPECT_EQ(io_.In(0x62), 0xFF) << "the byte is handed out once";

    // A write takes three steps: command, index, value. Here register 0x21 receives 0x40.
    io_.Out(0x66, 0x81);
    io_.Out(0x62, 0x21);
    io_.Out(0x62, 0x40);
    EXPECT_EQ(ec_.Register(0x21), 0x40);
    // The read and write commands belong to the protocol and are not logged.
    EXPECT_TRUE(ec_.updateCommands().empty());
}

TEST_F(VirtualEmbeddedControllerTest, OtherCommandBytesAreUpdateCommandsWithTheirTime) {
    machine_.Sleep(50);
    io_.Out(0x66, 0x8C);
    machine_.Sleep(25);
    io_.Out(0x66, 0x8D);
    ASSERT_EQ(ec_.updateCommands().size(), 2u);
    // Times are virtual and count from the machine's start: 50, then 50 + 25 = 75.
    EXPECT_EQ(ec_.updateCommands()[0].timeMs, 50u);
    EXPECT_EQ(ec_.updateCommands()[0].command, 0x8C);
    EXPECT_EQ(ec_.updateCommands()[1].timeMs, 75u);
    EXPECT_EQ(ec_.updateCommands()[1].command, 0x8D);
}

TEST_F(VirtualEmbeddedControllerTest, BrokenSequencesStoreNothing) {
    // A value without a write command, and a write sequence cut short by another command.
    io_.Out(0x62, 0x21);
    io_.Out(0x62, 0x40);
    io_.Out(0x66, 0x81);
    io_.Out(0x62, 0x21);
    io_.Out(0x66, 0x8C);
    io_.Out(0x62, 0x40);
    // The 0x8C command dropped the pending write to 0x21, so the later 0x40 was neither stored
    // there nor taken as the index of another register.
    EXPECT_EQ(ec_.Register(0x21), 0);
    EXPECT_EQ(ec_.Register(0x40), 0);
}

TEST_F(VirtualEmbeddedControllerTest, MovedControllerLeavesItsOldPortsPlain) {
    ec_.SetRegister(0x22, 1);
    // The fields are command port, data port, read command and write command. Register contents
    // survive the new installation: the 1 set before it is read back through the new ports.
    ec_.Install({0x906, 0x902, 0x80, 0x81});
    io_.Out(0x66, 0x80);
    io_.Out(0x62, 0x22);
    EXPECT_EQ(io_.In(0x62), 0x22) << "a plain port gives back what was written";
    io_.Out(0x906, 0x80);
    io_.Out(0x902, 0x22);
    EXPECT_EQ(io_.In(0x902), 1);
}

TEST_F(VirtualEmbeddedControllerTest, AnswersTheReadAndWriteCommandsOfItsFirmware) {
    ec_.Install({0x66, 0x62, 0x90, 0x91});
    ec_.SetRegister(0x22, 3);
    // The shipped firmware's commands are now mere update commands.
    io_.Out(0x66, 0x80);
    io_.Out(0x62, 0x22);
    // No read is pending, so the data port gives 0xFF.
    EXPECT_EQ(io_.In(0x62), 0xFF);
    io_.Out(0x66, 0x81);
    io_.Out(0x62, 0x21);
    io_.Out(0x62, 0x40);
    EXPECT_EQ(ec_.Register(0x21), 0);

    io_.Out(0x66, 0x90);
    io_.Out(0x62, 0x22);
    EXPECT_EQ(io_.In(0x62), 3);
    io_.Out(0x66, 0x91);
    io_.Out(0x62, 0x21);
    io_.Out(0x62, 0x40);
    EXPECT_EQ(ec_.Register(0x21), 0x40);
    // Only the former commands 0x80 and 0x81 are logged; 0x90 and 0x91 now carry the protocol.
    ASSERT_EQ(ec_.updateCommands().size(), 2u);
    EXPECT_EQ(ec_.updateCommands()[0].command, 0x80);
    EXPECT_EQ(ec_.updateCommands()[1].command, 0x81);
}

TEST(VirtualEmbeddedControllerOnABareMachine, SitsOnNoPortUntilItsFirmwareIsInstalled) {
    VirtualMachine machine;
    EXPECT_FALSE(machine.embeddedController().firmware());
    machine.embeddedController().SetRegister(0x22, 1);
    machine.ioSpace().Out(0x66, 0x80);
    machine.ioSpace().Out(0x62, 0x22);
    EXPECT_EQ(machine.ioSpace().In(0x62), 0x22) << "a plain port gives back what was written";
    // With no firmware, the byte written to 0x66 never reached the controller as a command.
    EXPECT_TRUE(machine.embeddedController().updateCommands().empty());
}

}  // namespace
}  // namespace kelvra::sim
