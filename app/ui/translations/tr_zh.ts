<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AutoUpdateInstallTips</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新提示</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>否</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>是</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;/head&gt;&lt;body&gt;
&lt;p&gt;&lt;span style=&quot; font-size:14pt;&quot;&gt;程序正在运行中，是否退出当前程序继续更新？&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>是否允许当前程序退出，进行更新？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新包中没有安装程序</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>安装程序无法启动</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>安装程序签名验证失败，未启动安装</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AutoUpdateProgram</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新信息：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>忽略该版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>立即安装</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检查更新失败，请检查网络连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前版本已经为最新版</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>版本</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新包地址无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新包下载失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新包解压失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件下载：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件解压：</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>准备开始安装</source>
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
    <name>MainWindow</name>
    <message>
        <source>Zephane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入投屏码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入连接的IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请保证电脑网络与传屏设备处于同一网络下</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8位数</source>
        <translation>8位投屏码</translation>
    </message>
    <message>
        <source>開啓混合投影碼</source>
        <translation>开启混合投屏码</translation>
    </message>
    <message>
        <source>6位数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP投屏无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>点击连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请连接设备</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接投屏码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP投屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>主屏幕</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>扩展屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>传输声音</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>鼠标加速</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启用投屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启用反镜像</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止投屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VEMRO_5G_5D33</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>投屏码无效</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>与接收端断开，请检查网络是否异常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>当前程序不存在或其他原因无法投屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>接收端拒绝了投屏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>投影被拒絕</source>
        <translation>投屏被拒绝</translation>
    </message>
    <message>
        <source>请输入投屏密码</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>其他窗口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法创建扩展屏幕，正在共享主屏幕。</source>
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
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.0.0.0</source>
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
    <name>WaitWidget</name>
    <message>
        <source>等待投屏授权</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>取消</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>deviceList</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>deviceWidget</name>
    <message>
        <source>点击连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
