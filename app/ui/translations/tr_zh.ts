<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>devicePasswordDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入设备连接密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>密码错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确定</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WaitWidget</name>
    <message>
        <source>等待投屏授权</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CloseProgramTips</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>隐藏到托盘</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>确认</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayIconMune</name>
    <message>
        <source>无线投屏，享您所想</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>退出程序</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新监测</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>deviceWidget</name>
    <message>
        <source>点击连接</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>程序名称：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前版本：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务地址：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务端口：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动连接：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>修改服务信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重置服务信息</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>卸载音频驱动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请检查信息是否符合规范</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前服务信息已设置，无需重复设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前修改的信息为：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重置提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重置成功</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
