// The hidden test mode: on when "VemroTest.txt" beside the program holds exactly the access code.
#pragma once

class TestModeSwitch {
public:
    static TestModeSwitch* instance();
    bool IsTestMode() const;

private:
    TestModeSwitch() = default;
};
