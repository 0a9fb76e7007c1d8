<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>devicePasswordDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Receiver need password to connect</translation>
    </message>
    <message>
        <source>请输入设备连接密码</source>
        <translation>input password</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Please input device password</translation>
    </message>
    <message>
        <source>密码错误</source>
        <translation>Invalid Password</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>WaitWidget</name>
    <message>
        <source>等待投屏授权</source>
        <translation>wait for authorization</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CloseProgramTips</name>
    <message>
        <source>Dialog</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>关闭提示</source>
        <translation>Tip</translation>
    </message>
    <message>
        <source>隐藏到托盘</source>
        <translation>Hide to tray</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>Don't prompt again</translation>
    </message>
</context>
<context>
    <name>TrayIconMune</name>
    <message>
        <source>无线投屏，享您所想</source>
        <translation>Enjoy It</translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>更新监测</source>
        <translation>Check Update</translation>
    </message>
    <message>
        <source>更新提示</source>
        <translation>Update Tip</translation>
    </message>
    <message>
        <source>关闭提示</source>
        <translation>Close Tip</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Setting</translation>
    </message>
</context>
<context>
    <name>deviceWidget</name>
    <message>
        <source>点击连接</source>
        <translation>Connect</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>程序名称：</source>
        <translation>Program:</translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>服务地址：</source>
        <translation>Server Address:</translation>
    </message>
    <message>
        <source>服务端口：</source>
        <translation>Server Port:   </translation>
    </message>
    <message>
        <source>自动连接：</source>
        <translation>Auto-Connect: </translation>
    </message>
    <message>
        <source>请输入IP</source>
        <translation>Input IP</translation>
    </message>
    <message>
        <source>修改服务信息</source>
        <translation>Update Server</translation>
    </message>
    <message>
        <source>重置服务信息</source>
        <translation>Reset Server</translation>
    </message>
    <message>
        <source>卸载音频驱动</source>
        <translation>Uninstall Audio Driver</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>请检查信息是否符合规范</source>
        <translation>Please check whether the specification is met</translation>
    </message>
    <message>
        <source>当前服务信息已设置，无需重复设置</source>
        <translation>Current information set</translation>
    </message>
    <message>
        <source>当前修改的信息为：</source>
        <translation>Update:</translation>
    </message>
    <message>
        <source>重置提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>重置成功</source>
        <translation>Reset Successfully</translation>
    </message>
</context>
</TS>
